/*
 * Orders ports by path and reports a change only when the sorted list differs from the one held.
 * naturalLess() walks two paths in step, digit runs by value and other characters by code;
 * publish() sorts with it first, so the same ports found in another order compare equal.
 */
#include "platform/port_enumerator.h"

#include <algorithm>

namespace platform {

namespace {

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

qsizetype digitRunEnd(const QString& text, qsizetype from) {
    while (from < text.size() && isAsciiDigit(text[from])) ++from;
    return from;
}

// <0, 0, >0 as the numbers the two digit runs spell compare.
int compareNumbers(QStringView left, QStringView right) {
    // Keeps the last digit, so "000" becomes "0" and not an empty run.
    auto significant = [](QStringView digits) {
        qsizetype zeros = 0;
        while (zeros + 1 < digits.size() && digits[zeros] == QLatin1Char('0')) ++zeros;
        return digits.mid(zeros);
    };
    const QStringView l = significant(left);
    const QStringView r = significant(right);
    // Without leading zeros the longer run is the larger number: "10" beats "2" by length. Nothing
    // is converted, so a long run cannot overflow.
    if (l.size() != r.size()) return l.size() < r.size() ? -1 : 1;
    return l.compare(r);
}

}  // namespace

bool naturalLess(const QString& left, const QString& right) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < left.size() && j < right.size()) {
        if (isAsciiDigit(left[i]) && isAsciiDigit(right[j])) {
            const qsizetype leftEnd = digitRunEnd(left, i);
            const qsizetype rightEnd = digitRunEnd(right, j);
            const int order = compareNumbers(QStringView(left).sliced(i, leftEnd - i),
                                             QStringView(right).sliced(j, rightEnd - j));
            if (order != 0) return order < 0;
            i = leftEnd;
            j = rightEnd;
            continue;
        }
        if (left[i] != right[j]) return left[i] < right[j];
        ++i;
        ++j;
    }
    const qsizetype leftRest = left.size() - i;
    const qsizetype rightRest = right.size() - j;
    // At least one path has ended here, and the one with nothing left sorts first: "ttyS" before
    // "ttyS1".
    if (leftRest != rightRest) return leftRest < rightRest;
    // Equal but for leading zeros: any fixed order keeps the sort strict.
    return left < right;
}

void sortByPath(std::vector<DetectedPort>& ports) {
    std::sort(ports.begin(), ports.end(), [](const DetectedPort& a, const DetectedPort& b) {
        return naturalLess(a.path, b.path);
    });
}

void PublishingPortEnumerator::publish(std::vector<DetectedPort> found) {
    sortByPath(found);
    if (found == ports_) return;
    // Stored before the call, so a subscriber that asks ports() gets the new list.
    ports_ = std::move(found);
    // A copy: the subscriber may subscribe anew from inside the call.
    if (const auto notify = onChange_) notify();
}

}  // namespace platform
