/*
 * Defines the one shared settings record, starting from its type's defaults.
 */
#include "capture/settings.h"

CaptureSettings CaptureConfig;
