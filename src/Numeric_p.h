#ifndef LUMIVEX_NUMERIC_P_H
#define LUMIVEX_NUMERIC_P_H

#include <climits>
#include <cmath>

namespace lumivex_detail
{
// Converting a double outside the int range to int is undefined behaviour, and geometry reaches us
// from users' zooms and drags. Truncates toward zero inside the range, saturates outside it, NaN is 0.
inline int truncateToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483648.0)
        return INT_MAX;
    if (v <= -2147483649.0)
        return INT_MIN;
    return static_cast<int>(v);
}
} // namespace lumivex_detail

#endif // LUMIVEX_NUMERIC_P_H
