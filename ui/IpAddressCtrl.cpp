/*
 * Builds an IPv4 entry from four line edits in one frame and converts between their texts and a
 * 32-bit address. The constructor fills m_fields from left to right, and both conversions rely on
 * that order to match field i with its byte.
 */
#include "ui/IpAddressCtrl.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

CIpAddressCtrl::CIpAddressCtrl(QWidget* parent) : QFrame(parent) {
    // Drawn as one edit box: a sunken frame on the base colour, fields without frames inside.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (i != 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(new QIntValidator(0, 255, field));
        layout->addWidget(field, 1);
        m_fields[i] = field;
    }
    // Focus given to the frame goes to the first octet.
    setFocusProxy(m_fields[0]);
}

void CIpAddressCtrl::SetAddress(uint32_t address) {
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const uint32_t octet = (address >> (24 - 8 * i)) & 0xFF;
        m_fields[i]->setText(QString::number(octet));
    }
}

int CIpAddressCtrl::GetAddress(uint32_t& address) const {
    address = 0;
    int filled = 0;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const QString text = m_fields[i]->text().trimmed();
        uint32_t octet = 0;
        if (!text.isEmpty()) {
            ++filled;
            // The validator admits 0 to 255 only; a value set past it is clamped.
            const uint32_t value = text.toUInt();
            octet = value > 255 ? 255 : value;
        }
        address |= octet << (24 - 8 * i);
    }
    return filled;
}
