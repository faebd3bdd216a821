#pragma once
// The spin boxes of the viewer: a number typed beyond a limit is taken as
// that limit when editing finishes. Qt's own box would keep only the digits
// that fit ("30" of "300") or silently go back to its last value.
//
// Numbers are shown and read with a decimal point whatever the system's or
// the application's locale. A comma is never a group separator here: Qt's
// boxes drop it ("1,5" read as 15). A floating-point box takes it as the
// decimal point; an integer box takes no number holding one (it keeps the
// last number it took, as for any text that is no number).

#include <QDoubleSpinBox>
#include <QLocale>
#include <QSpinBox>
#include <QString>
#include <QValidator>

#include <type_traits>

namespace Kelvra {

template <class Base> class LimitSpinBox : public Base {
public:
    explicit LimitSpinBox(QWidget* parent = nullptr)
        : Base(parent)
    {
        this->setLocale(QLocale::c());
    }

    QValidator::State validate(QString& input, int& pos) const override
    {
        if (input.contains(comma)) {
            if (!floating)
                return QValidator::Intermediate; // kept as typed, never a value
            input.replace(comma, this->locale().decimalPoint());
        }
        const QValidator::State state = Base::validate(input, pos);
        if (state == QValidator::Invalid && beyondLimit(input) != 0)
            return QValidator::Intermediate;
        return state;
    }
    void fixup(QString& input) const override
    {
        if (input.contains(comma))
            return; // the base would drop it
        if (const int beyond = beyondLimit(input); beyond != 0)
            input = this->textFromValue(beyond > 0 ? this->maximum() : this->minimum());
        else
            Base::fixup(input);
    }

private:
    static constexpr bool floating = std::is_base_of_v<QDoubleSpinBox, Base>;
    static constexpr QChar comma = QLatin1Char(',');

    // 1 for a number typed above the upper limit, -1 below the lower, else 0.
    int beyondLimit(const QString& input) const
    {
        bool ok = false;
        const double typed = this->locale().toDouble(input.trimmed(), &ok);
        return !ok ? 0 : typed > this->maximum() ? 1 : typed < this->minimum() ? -1 : 0;
    }
};

} // namespace Kelvra
