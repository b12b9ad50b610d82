// The host's character set conversions.
#include "base/host_charset.h"
