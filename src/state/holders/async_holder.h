#pragma once

// Moved to the foundation so that the account layer can hold its own values.
#include "common/async/async_holder.h"
