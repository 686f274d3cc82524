#pragma once
#include <QFrame>

#include <array>
#include <cstdint>

class QLineEdit;

// An IPv4 address entry: four octet fields of 0 to 255 behind one frame, holding a 32-bit
// address with the first octet in the most significant byte.
class CIpAddressCtrl : public QFrame {
    Q_OBJECT
public:
    explicit CIpAddressCtrl(QWidget* parent = nullptr);

    void SetAddress(uint32_t address);
    // Writes the address, blank fields as 0, and returns how many fields are not blank.
    int GetAddress(uint32_t& address) const;

    QLineEdit* Field(int index) const { return m_fields[static_cast<std::size_t>(index)]; }

private:
    std::array<QLineEdit*, 4> m_fields{};
};
