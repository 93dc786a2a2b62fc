#pragma once

#include <QCoreApplication>
#include <QString>

// The configuration files the client starts from, looked at before anything
// reads them. A file that a full disk or a crash left half written, an empty
// one or a folder in its place would otherwise show only as a failed sign-in
// or as a module that "is invalid": the user is told which file it is and
// what is wrong with it, and the client does not start.
class VNConfigCheck
{
  Q_DECLARE_TR_FUNCTIONS(VNConfigCheck)

public:
  // The host's exit code when it does not start for a configuration file:
  // the same as for its other start-up failures.
  static constexpr int EXIT_CODE = -1;

  // What keeps strPath from being used, as the end of the sentence "The
  // configuration file <path> ..."; empty when it can be used. Nothing at
  // the path is a reason only for a bRequired file.
  static QString Problem(const QString& strPath, bool bRequired);

  // The text of the window that tells the user.
  static QString Message(const QString& strPath, const QString& strReason);

  // Writes the critical line, shows the message in a window that waits for
  // the user, and returns EXIT_CODE.
  static int Report(const QString& strPath, const QString& strReason);
};
