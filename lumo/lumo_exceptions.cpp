#include "lumo/lumo_exceptions.h"
