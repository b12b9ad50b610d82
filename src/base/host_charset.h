// The host's character set: UTF-8 from the host into the console's 8-bit
// cells, and typed cells back into the host's bytes.
#pragma once
