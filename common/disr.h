#pragma once
// Until the field and mine models include common/disruption.h themselves.
#include "common/disruption.h"
