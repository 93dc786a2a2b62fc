#pragma once

#include <QCheckBox>

// An upload row's check box with the scene's name beside it. A cell widget
// draws itself, so the view's elide mode never reaches it: a name wider
// than its column ends with "…" here, text() and the tool tip keep it
// whole, and the size hint still asks for the whole name.
class VNNameCheckBox : public QCheckBox
{
  Q_OBJECT

public:
  explicit VNNameCheckBox(const QString& strText, QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  // The name as it is drawn at the box's width.
  QString ShownText() const;
};
