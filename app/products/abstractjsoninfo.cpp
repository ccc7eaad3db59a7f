/*
 * Defines the abstract record base's virtual destructor out of line.
 */
#include "abstractjsoninfo.h"

namespace VelmoApp {

AbstractJsonInfo::~AbstractJsonInfo() = default;

} // namespace VelmoApp
