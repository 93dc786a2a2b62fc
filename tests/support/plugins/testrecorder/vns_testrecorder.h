#pragma once

#include "vns_baseappinterface.h"

#include <QObject>

// An application service in the place of the sign-in window: on Launch it
// writes the table it was given to the file named by VNS_TEST_RECORD, as a
// JSON object of texts (the two pointers as "present" or "null"), and with
// VNS_TEST_QUIT_AFTER_LAUNCH set it ends the event loop as soon as it runs.
class VNTestRecorder : public QObject, public VNBaseAppInterface
{
  Q_OBJECT
  Q_INTERFACES(VNBaseAppInterface VNBaseInterface)

public:
  int Init(const VNParameters& properties) override;
  int Uninit() override;
  int CreateInstance(QVariant& varInstance, const VNParameters& parameters) override;
  int ReleaseInstance(const QVariant& varInstance) override;
  int Launch(const QVariant& varInstance, const VNParameters& parameters) override;
  int Close(const QVariant& varInstance) override;

  void SetAppOption(const QString&, const QVariant&) override {}
  void ShowApp(const QString&) override {}
  void HideApp(const QString&) override {}
  void ApplySkin(const QString&) override {}
  void ApplyLanguage(const QString&) override {}
};
