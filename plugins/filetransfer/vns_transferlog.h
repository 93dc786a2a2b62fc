#pragma once

#include "vns_filetransfer.h"

#include <QString>

// The transfer paths log through the service object's logger; without a
// service (a path driven on its own) the line is dropped.
inline void VNTransferLog(const QString& strText, const QString& strCategory)
{
  if (VNFileTransfer* pService = VNFileTransfer::GetInstance())
    pService->Log(strText, strCategory);
}
