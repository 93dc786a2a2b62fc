/*
 * Runs the updater as a program of its own: builds its windows, asks the service about the
 * installer id given as "sid=...", then stays in the event loop until the updater quits, ending
 * with 0.
 */
#include "vns_update_p.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTextCodec>

int main(int argc, char* argv[])
{
  QApplication app(argc, argv);
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Cleanlooks")))
    QApplication::setStyle(style);
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  // Every way out goes through the updater's own quit.
  app.setQuitOnLastWindowClosed(false);

  const QString strId = VNUpdaterPrivate::InstallerId(QCoreApplication::arguments());
  VNUpdaterPrivate updater(QCoreApplication::applicationDirPath());
  updater.InitUpdater();
  updater.CheckforUpdates({{QStringLiteral("sid"), strId}});
  app.exec();
  return 0;
}
