// What the serial link does alike on every system: its tables, and opening a port by its index.
#include "links/SerialLink.h"
#include "platform/MessageBox.h"
#include "platform/SystemNames.h"

#include <cstdio>

CSerialLink::CSerialLink() {
    for (int i = 0; i < PORT_COUNT; ++i)
        std::snprintf(m_portNames[i], PORT_NAME_SIZE, PORT_NAME_FORMAT, FIRST_PORT_NUMBER + i);
    for (int i = 0; i < BAUD_COUNT; ++i)
        m_baudRates[i] = BAUD_RATES[i];
}

CSerialLink::~CSerialLink() {
    Close();
}

// An index outside the tables cannot name a port or a rate: it is reported with the message
// the same failure would have given for a real port.
void CSerialLink::Open(int portIndex, int baudIndex) {
    if (portIndex < 0 || portIndex >= PORT_COUNT) {
        Close();
        SetOpenResult(LinkOpenStatus::not_found);
        ShowBox(OPEN_FAILED_TEXT, "", MB_OK);
        return;
    }
    OpenPath(m_portNames[portIndex], baudIndex);
}
