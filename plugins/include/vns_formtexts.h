#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>

#include <initializer_list>

// One text of a loaded form: the widget's name and the form's own source
// text. The form's name stands for its window title, a tab page's name for
// its tab's title.
struct VNFormText
{
  const char* name;
  const char* source;
};

// The form loader translates a form's texts once, while it builds the form;
// a window that follows a language switch sets them again from here, in the
// loader's context (the form's class), before the texts its code sets.
inline void VNRetranslateForm(QWidget* form, const char* context, std::initializer_list<VNFormText> texts)
{
  if (!form)
    return;
  for (const VNFormText& text : texts) {
    const QString strText = QCoreApplication::translate(context, text.source);
    if (form->objectName() == QLatin1String(text.name)) {
      form->setWindowTitle(strText);
      continue;
    }
    auto* widget = form->findChild<QWidget*>(QLatin1String(text.name));
    // A tab page sits in the tab widget's stack.
    auto* tabs = widget && widget->parentWidget() ? qobject_cast<QTabWidget*>(widget->parentWidget()->parentWidget())
                                                  : nullptr;
    if (tabs && tabs->indexOf(widget) >= 0)
      tabs->setTabText(tabs->indexOf(widget), strText);
    else if (auto* label = qobject_cast<QLabel*>(widget))
      label->setText(strText);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
      button->setText(strText);
  }
}
