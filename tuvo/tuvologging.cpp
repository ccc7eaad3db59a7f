/*
 * Defines the lcTuvo and lcNetwork logging categories with their filter names.
 */
#include "tuvologging.h"

Q_LOGGING_CATEGORY(lcTuvo, "velmo.tuvo")
Q_LOGGING_CATEGORY(lcNetwork, "velmo.network")
