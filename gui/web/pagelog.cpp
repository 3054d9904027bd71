/*
 * Defines the pages' logging category, with warnings as its default threshold.
 */
#include "pagelog.h"

Q_LOGGING_CATEGORY(varenPage, "varen.page", QtWarningMsg)
