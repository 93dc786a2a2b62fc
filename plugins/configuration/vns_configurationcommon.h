#pragma once

// What the settings window's source files share.

#include <QCoreApplication>
#include <QString>

namespace VNConfigurationCommon {

constexpr char CONFIGURATION_ID[] = "com.vns.configuration";
constexpr char BUTTON_OK[] = "btnMessageBox_2";
constexpr int NO_RATE_LIMIT = 99999;

// The window's texts share the translation context of QObject with the
// sign-in window.
inline QString Tr(const char* text)
{
  return QCoreApplication::translate("QObject", text);
}

} // namespace VNConfigurationCommon
