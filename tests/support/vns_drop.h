#pragma once

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QWidget>

// Drops local files on a widget as a file manager would: the drag enters,
// and when the widget accepts it, the files are dropped. False when the
// widget refused the drag.
inline bool VNDropFiles(QWidget* pWidget, const QStringList& files)
{
  if (!pWidget)
    return false;
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& strFile : files)
    urls.append(QUrl::fromLocalFile(strFile));
  mime.setUrls(urls);
  // A drop goes to the widget that accepted the drag's entry.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pWidget, &enter);
  if (!enter.isAccepted())
    return false;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pWidget, &drop);
  return true;
}
