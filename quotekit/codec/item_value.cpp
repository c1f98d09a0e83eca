/*
 * Holds the single definitions of the codec's shared constants; flag entries left out of the list
 * are false.
 */
#include "quotekit/codec/item_value.h"

const bool kCvByteBufferType[256] = {
    false, false, false, false, false, false, false, false, false, true, true, true,
};

const double kCvPowerOf10[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

const char kCvEmptyString[1] = {0};
