// What every part of the side-by-side benchmark includes: the reference JSON
// libraries, the engine and its writer, and the shared timing helpers.
#pragma once

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "engine/controller.h"
#include "core/events.h"
#include "core/route.h"
#include "fixtures/polyline.h"
#include "wire/route_answer.h"
#include "fixtures/trip.h"
#include "json/document.h"
#include "json/parse.h"
#include "json/writer.h"
#include "rapidjson_route.h"
#include "vesk.h"
#include "winding_course.h"
#include "wire/events.h"
#include "wire/records.h"
#include "wire/route.h"
#include "measure.h"
