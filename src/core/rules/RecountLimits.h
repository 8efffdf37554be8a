#pragma once

#include <QString>

// The recount rule: a second analyst's count of a routine sample, normalised to the fields of the
// original count, is judged against the 95 % confidence limits of the original fibre count.
namespace core {

struct ConfidenceLimits {
    float lower = 0;
    float upper = 0;
};

// The limits of an original count of n fibres (n >= 0), two decimals. Up to 800 fibres they are the
// grid points, 0.01 apart and accumulated in single precision, where the two quadratics
//   f(x) = 0.745 x^2 - (2n + 6.39) x + n^2   (smaller root: lower limit)
//   g(x) = 0.866 x^2 - (2n + 3.36) x + n^2   (larger root: upper limit)
// come closest to zero; the second decimal of the stored limits depends on that walk. Above 800 fibres
// single-precision magnitudes near the lowest point of g stop changing from step to step, so the roots
// are computed in closed form there.
ConfidenceLimits CalcConfidenceLimits(float n);

struct RecountValues {
    float normFibres = 0; // the recount normalised to the original fields, one decimal
    float lowerCL = 0;
    float upperCL = 0;
};

// The values of a recount from the four entries as typed (their leading numbers are read): original
// fibres and fields, recount fibres and fields. Fields are whole numbers: a field count outside the
// 16-bit range, or original fibres beyond single precision, throw err::AppError Overflow, recount
// fields of 0 DivisionByZero. A value beyond single precision (the limits of very many fibres, or their
// recount normalised) is infinite: see FindRecountOverflow.
RecountValues CalcRecountLimits(const QString& fibres1, const QString& fields1, const QString& fibres2,
                                const QString& fields2);

// Which entry leads to a value that its Single column cannot hold: none, the original fibres (their
// confidence limits) or the recount (its normalised fibres).
enum class RecountOverflow { None, OriginalFibres, RecountFibres };
RecountOverflow FindRecountOverflow(const RecountValues& values);

// The verdict stored with a recount: within when lower <= normalised <= upper, both bounds included.
bool IsWithinLimits(const RecountValues& values);

} // namespace core
