#include "views/DetailState.h"
