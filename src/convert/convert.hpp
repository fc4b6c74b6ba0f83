// The conversion that everything calls: a job in, a product or the reason
// there is none out. The stages run in one fixed order: the picture's
// shape checks, the tiles, the map, the palette.
#pragma once

#include "convert/job.hpp"
#include "convert/product.hpp"

#include <variant>

namespace tessor {

using ConvertResult = std::variant<Product, ConvertError>;

ConvertResult convert(Job job);

}  // namespace tessor
