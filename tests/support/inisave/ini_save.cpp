// ini_save FILE KEY VALUE: writes KEY (as "group/key") with the text VALUE
// into the INI file FILE with the settings library, waiting for its lock
// as every save of the library does; ends with 0 once it is on disk.

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() != 4)
    return 2;
  QSettings settings(arguments.at(1), QSettings::IniFormat);
  settings.setIniCodec("UTF-8");
  settings.setValue(arguments.at(2), arguments.at(3));
  settings.sync();
  return settings.status() == QSettings::NoError ? 0 : 1;
}
