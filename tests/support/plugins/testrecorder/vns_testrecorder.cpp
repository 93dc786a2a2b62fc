/*
 * Records what an application service is given at launch, so that a test can read it from files.
 * The life-cycle calls just succeed and keep no state; the work is in Launch, steered by
 * environment variables. It first records the fonts if asked, then writes the parameters as JSON,
 * and last queues the end of the application, so both records are written before the host quits.
 */
#include "vns_testrecorder.h"

#include <QCoreApplication>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QJsonArray>
#include <QRawFont>
#include <QTextLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

int VNTestRecorder::Init(const VNParameters&)
{
  return VN_RET_OK;
}

int VNTestRecorder::Uninit()
{
  return VN_RET_OK;
}

int VNTestRecorder::CreateInstance(QVariant& varInstance, const VNParameters&)
{
  varInstance = 1;
  return VN_RET_OK;
}

int VNTestRecorder::ReleaseInstance(const QVariant&)
{
  return VN_RET_OK;
}

namespace {

// The application font as the host set it, and the fonts that draw a
// Chinese and a Latin text with it.
void RecordFont(const QString& strRecord)
{
  QJsonObject record{{"family", QGuiApplication::font().family()},
                     {"pointsize", QGuiApplication::font().pointSize()}};
  for (const char* sample : {"chinese", "latin"}) {
    QTextLayout layout(QLatin1String(sample) == QLatin1String("chinese") ? QString::fromUtf8("上一页")
                                                                          : QStringLiteral("Next"),
                       QGuiApplication::font());
    // A layout has no glyph runs until a line has been created between beginLayout and endLayout.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QJsonArray drawnBy;
    // Each run has a single raw font, so a text that needs a fallback font lists that font's
    // family here, which can differ from the family asked for.
    for (const QGlyphRun& run : layout.glyphRuns())
      drawnBy.append(run.rawFont().familyName());
    record.insert(QLatin1String(sample), drawnBy);
  }
  QSaveFile file(strRecord);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(QJsonDocument(record).toJson());
    file.commit();
  }
}

} // namespace

int VNTestRecorder::Launch(const QVariant&, const VNParameters& parameters)
{
  if (qEnvironmentVariableIsSet("VNS_TEST_FONT_RECORD"))
    RecordFont(qEnvironmentVariable("VNS_TEST_FONT_RECORD"));
  QJsonObject table;
  for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
    // A void pointer has no text form in QVariant, so only whether it is null is recorded.
    if (it.value().userType() == QMetaType::VoidStar)
      table.insert(it.key(), it.value().value<void*>() ? QStringLiteral("present") : QStringLiteral("null"));
    else
      table.insert(it.key(), it.value().toString());
  }
  const QString strRecord = qEnvironmentVariable("VNS_TEST_RECORD");
  if (!strRecord.isEmpty()) {
    // Written whole or not at all: the test reads it while the host runs.
    QSaveFile file(strRecord);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(QJsonDocument(table).toJson());
      file.commit();
    }
  }
  // Queued rather than called, because quit has no effect before the event loop runs.
  if (qEnvironmentVariableIsSet("VNS_TEST_QUIT_AFTER_LAUNCH"))
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  return VN_RET_OK;
}

int VNTestRecorder::Close(const QVariant&)
{
  return VN_RET_OK;
}
