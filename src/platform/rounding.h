#ifndef QUIPWALL_PLATFORM_ROUNDING_H_
#define QUIPWALL_PLATFORM_ROUNDING_H_

// Rounding as BASIC did it when a number was stored into an integer
// variable or a time was taken to the second.
namespace quipwall {

/// `value` to the nearest whole number, an exact half to the even one
/// (2.5 is 2, 3.5 is 4, -2.5 is -2). The rounding mode of the floating
/// point unit plays no part; NaN and the infinities come back as they are.
double RoundHalfToEven(double value);

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_ROUNDING_H_
