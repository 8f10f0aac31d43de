// The catalog model: catalog, movies and custom fields, and the reading of
// catalog files.
#pragma once

#include "catalog/custom_fields.h"
#include "catalog/field_value.h"
#include "catalog/format.h"
#include "catalog/movie.h"
#include "catalog/movie_list.h"
