#ifndef VNS_DIALOGSKIN_H
#define VNS_DIALOGSKIN_H

#include <QFile>
#include <QIcon>
#include <QString>
#include <QWidget>

// A dialog form takes its skin's style sheet (empty when the skin has none)
// and the skin's window icon.
inline void VNApplyDialogSkin(QWidget* pForm, const QString& strSkin, const QString& strFormName)
{
  if (!pForm)
    return;
  pForm->setAutoFillBackground(true);
  QFile file(QStringLiteral(":/%1/%2.qss").arg(strSkin, strFormName));
  pForm->setStyleSheet(file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString());
  pForm->setWindowIcon(QIcon(QStringLiteral(":/%1/main.png").arg(strSkin)));
}

#endif // VNS_DIALOGSKIN_H
