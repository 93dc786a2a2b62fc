#pragma once

#include <QByteArray>
#include <QString>

// Main-configuration key of the marker template that keys the Aspera
// secret ("%1" stands for the signed-in user name), and its shipped value.
extern const char* const ASPERA_MARKER_KEY;
extern const char* const ASPERA_MARKER_DEFAULT;

// The marker for strUserName from a template ("%1" = the user name).
QString VNAsperaMarker(const QString& strTemplate, const QString& strUserName);

// Turns the "aspera_secret" of the credentials reply into the Aspera
// password. The web service's scrambled form is not known yet, so the
// secret is taken as it comes; this is the one place to change when it is.
QString VNUnscrambleAsperaSecret(const QByteArray& secret, const QString& strMarker);
