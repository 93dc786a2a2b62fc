#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The settings values the render core keeps for itself and its workers,
// read by UpdateSettings. Workers take a copy through VNRenderCore.
struct VNRenderCoreSettings
{
  int nTransferType = 0;           // vns.transfer/type: 0 FTP, 1 RUXO, 2 Aspera
  int nSubDir = 0;                 // vns.general/subdir
  QString strRenderOutput;         // vns.account.%1/renderoutput
  QString strCurrentServer;        // vns.general/currentserver
  bool bPrerender = false;         // vns.account.%1/prerender
  bool bInterruptSubmit = false;   // vns.account.%1/interruptsubmit
  bool bSetArgument = false;       // vns.account.%1/setargument
  bool bCompressDownload = false;  // vns.user/compressdownload
  bool bAutoDownload = false;      // vns.account.%1/autodownload
  QString strGroupId;              // vns.account.%1/groupid
  int nRetry = 0;                  // vns.account.%1/retry (at least 1; 2 when unset)
  bool bSceneFileOnly = false;     // vns.user/scenefileonly
  bool bRegionalRender = false;    // vns.general/regionalrender
  int nRestartTimeRange = 60;      // vns.general/restarttimerange, minutes
  int nBlocks = 0;                 // vns.general/blocks (at least 2 once read)
  int nOverlap = 0;                // vns.general/overlap
  int nCustomizedType = 0;         // vns.general/customizedtype
  bool bCustomizedType1 = false;   // nCustomizedType == 1
  QStringList sltCameras;          // vns.account.%1/cam
  bool bCompressScene = false;     // vns.account.%1/compressscene
  int nMoveToSceneDir = 0;         // vns.general/movetoscenedir
  int nMaxSceneCount = 300;        // vns.general/maxscenecount, 5..300
  int nMayaCpuFramesTask = 1;      // vns.account.%1/mayacpuframestask
  int nMayaCpuPoolType = 0;        // vns.account.%1/%2_mayacpupooltype
  QString strMayaCpuPoolId;        // vns.account.%1/%2_mayacpupoolid
  int nMayaGpuFramesTask = 1;      // vns.account.%1/mayagpuframestask
  int nMayaGpuPoolType = 0;        // vns.account.%1/%2_mayagpupooltype
  QString strMayaGpuPoolId;        // vns.account.%1/%2_mayagpupoolid
  int nMaxCpuFramesTask = 1;       // vns.account.%1/maxcpuframestask
  int nMaxCpuPoolType = 0;         // vns.account.%1/%2_maxcpupooltype
  QString strMaxCpuPoolId;         // vns.account.%1/%2_maxcpupoolid
  int nRuxoUploadTargetRate = 0;   // vns.ruxo/uploadtargetrate
  int nAsperaUploadTargetRate = 0; // vns.aspera/uploadtargetrate
  int nGraphics = 1;               // vns.account.%1/graphics
  QString strProjectDir;           // vns.account.%1/prodir
  bool bEnableRenderTimeout = false; // vns.account.%1/enablerendertimeout
  int nRenderTimeout = 0;          // vns.account.%1/rendertimeout
  qint64 nConfirmBoundMs = 120000; // vns.submit/confirmseconds, else max(2 min, 2 x vns.web/requesttimeout)
  int nSearchFirstMs = 5000;       // vns.submit/searchseconds
};

// The sign-in values: written at sign-in, user information and sign-out in
// the GUI thread, read by the workers through a copy.
struct VNSignInValues
{
  QString strUserName;
  QString strPassword;
  QString strToken;
  QString strStudio;
  QString strCurrentServer;
  QString strProjectDir;
  bool bSignedIn = false;
  bool bBalanceEnough = true;
};
