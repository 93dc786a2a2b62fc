#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

// The registry, kept as an INI store: "Data/registry.ini" below the program
// folder, or the file that the environment variable VNS_REGISTRY_FILE names.
// Key paths keep their registry spelling ("HKEY_LOCAL_MACHINE\SOFTWARE\...")
// and are matched without regard to case, as the registry does. The 32-bit
// view sees HKEY_LOCAL_MACHINE\SOFTWARE through its WOW6432Node branch, as a
// 32-bit program does on a 64-bit system.
class VNRegistry
{
public:
  enum View { View32, View64 };

  static QString StorePath();

  // A value below HKEY_LOCAL_MACHINE: strKeyPath is the key ("SOFTWARE\..."),
  // strValueName the value's name (empty: the key's default value).
  static bool ReadValue(View view, const QString& strKeyPath, const QString& strValueName, QString* pValue);
  static bool WriteValue(View view, const QString& strKeyPath, const QString& strValueName, const QString& strValue);
  static QStringList SubKeys(View view, const QString& strKeyPath);

  // A settings object on the store, positioned at a full registry path
  // ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), for callers that read a key like a
  // configuration. The caller owns it.
  static QSettings* OpenKey(View view, const QString& strRegistryPath);

  // The store's group for a full registry path in a view, using the spelling
  // already stored where a component exists in another case.
  static QString StoreGroup(View view, const QString& strRegistryPath);

  // Keys of a registry configuration use backslashes; the store uses slashes.
  static QString NormalizeKey(const QString& strKey);

  // Whether the processor is x86-64 (AMD64): the one architecture on which
  // the client's installer registers itself below the WOW6432Node branch.
  static bool IsAmd64Processor();

  // The "Run" values (start with the session) of
  // HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run: each
  // is a freedesktop autostart entry "<XDG_CONFIG_HOME>/autostart/<name>.desktop"
  // (XDG_CONFIG_HOME defaults to ~/.config). strCommandLine is the value's
  // text, the program path wrapped in double quotes as Windows keeps it.
  static QString AutostartFile(const QString& strName);
  static bool RunValueExists(const QString& strName);
  static bool SetRunValue(const QString& strName, const QString& strCommandLine);
  static bool RemoveRunValue(const QString& strName);
};
