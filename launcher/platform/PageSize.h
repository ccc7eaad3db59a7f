#pragma once

// The system's memory page size in bytes.
int SystemPageSize();
