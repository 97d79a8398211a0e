#include "viewstate/DetailState.h"
