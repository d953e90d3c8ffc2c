#pragma once

// Moved to the foundation so that the account layer can keep its own holders.
#include "common/holder_container.h"
