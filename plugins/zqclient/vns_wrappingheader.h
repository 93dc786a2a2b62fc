#pragma once

#include <QHeaderView>

class QFontMetricsF;
class QStyleOptionHeader;

// The lists' column titles. A title too wide for its section is broken
// after its slashes ("Total/Completed/" over "Rendering/Failed/Waitting")
// into at most MAX_TITLE_LINES lines before it is elided, and the header is
// as high as its titles' lines need; one that does not fit even so is elided
// on one line, as any header does.
class VNWrappingHeader : public QHeaderView
{
  Q_OBJECT

public:
  // The job list's counts take four in English in a window as narrow as a
  // laptop's restored one, every other column at what its cells need.
  static const int MAX_TITLE_LINES = 4;

  explicit VNWrappingHeader(QWidget* parent = nullptr);

  // What a section of header needs to show the title of nSection whole in
  // at most nLines lines: the text (its widest line), the style's label
  // inset and the header's margins.
  static int TitleWidth(const QHeaderView* header, int nSection, int nLines = 1);

  QSize sizeHint() const override;

protected:
  void paintSection(QPainter* painter, const QRect& rect, int nSection) const override;

private:
  // The section as the header draws it, its title unelided.
  QStyleOptionHeader SectionOption(int nSection, const QRect& rect) const;
  // The lines the title of nSection takes in a section of nWidth; empty
  // where it shows on one line or does not fit in the lines a header of
  // nHeight holds.
  QStringList TitleLines(int nSection, int nWidth, int nHeight) const;
};
