// The few elementary functions whose results the engine's events depend on,
// computed the same way on every target.
//
// The C library's sin, cos, asin, atan2, hypot and log differ between
// platforms (and between processors of one platform) in the last bit of some
// results; one such bit in a distance or a bearing can change a written
// number, a rounding or a threshold decision, so that a journal recorded on a
// head unit would replay to other events on a developer's machine. These
// versions use IEEE double arithmetic only (+, -, *, / and sqrt, all
// correctly rounded everywhere, built without contraction), so they give the
// same bits on every target.
//
// Each function carries the result in double-double form with a relative
// error far below a unit in the last place (about 2^-70) and rounds it once,
// so its result is the correctly rounded value except for arguments that lie
// within that error of a rounding boundary, where a correctly rounding library
// would still agree with it almost always. The C library of x86-64 rounds
// correctly in nearly every case too, so the engine's results there stay as
// they were.
//
// Special values follow the C library: NaN in, NaN out; the signed zeros
// and infinities of C's annex F.
#pragma once

namespace vesk::portable {

double sin(double x);
double cos(double x);
double asin(double x);
double atan2(double y, double x);
double hypot(double x, double y);
double log(double x);

}  // namespace vesk::portable
