// svg2png SVG PNG WIDTH HEIGHT: renders a drawing at the given size through
// Qt's SVG image plugin, with the fonts the client itself is shown in.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

int main(int argc, char* argv[])
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 5) {
    QTextStream(stderr) << "usage: svg2png SVG PNG WIDTH HEIGHT\n";
    return 2;
  }
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  reader.setScaledSize(QSize(atoi(argv[3]), atoi(argv[4])));
  const QImage image = reader.read();
  if (image.isNull()) {
    QTextStream(stderr) << argv[1] << ": " << reader.errorString() << "\n";
    return 1;
  }
  return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
