#pragma once

// Default visibility on both sides, as Qt's export and import macros have on
// this platform, so that the type information of the exported classes is one
// object per process.
#define RUXO_TRANSPORT_EXPORT __attribute__((visibility("default")))
