#pragma once

#include "data/Money.h"

#include <QString>

namespace toolkit {

// A yuan amount in Chinese capital numerals, as cheques and wage slips write it: 壹贰叁肆伍陆柒捌玖
// with 拾佰仟, 万 and 亿 groups, then 圆, 角 and 分 ("壹拾圆壹角整", "伍分", "壹拾万圆零壹分").
// The amount is rounded to the fen by the one rule of amounts shown to the fen
// (Money::roundedToFen: half away from zero), so that 100000.005 is "壹拾万圆零壹分" and the
// figure beside the words, rounded the same way, says the same. Zero is "零圆整"; a negative amount
// begins with "负".
QString capitalAmount(data::Money amount);
// A double amount, taken to the thousandth first (Money::fromDouble); empty when it is no amount.
QString capitalAmount(double yuan);

} // namespace toolkit
