/*
 * Passes port reads and writes to the hardware only after the kernel has granted the ports, and
 * keeps the backend that callers reach behind a replaceable pointer. With the real backend,
 * Request must succeed first; until then reads give FFh and writes are dropped.
 */
#include "host/PortAccess.h"

#include <cerrno>
#include <sys/io.h>

namespace host {
namespace {

class tIopermPorts : public tPortBackend {
public:
  tPortGrant Request() override {
    if (Have) return tPortGrant::Granted;
    // Two ports from 42h, so 43h is included.
    if (ioperm(0x42, 2, 1) != 0) return Why(errno);
    if (ioperm(0x61, 1, 1) != 0) {
      // Saved first, since the rollback call may overwrite errno.
      int e = errno;
      ioperm(0x42, 2, 0);
      return Why(e);
    }
    Have = true;
    return tPortGrant::Granted;
  }
  void Release() override {
    if (!Have) return;
    ioperm(0x42, 2, 0);
    ioperm(0x61, 1, 0);
    Have = false;
  }
  bool Granted() const override { return Have; }
  // Without the grant an IN or OUT would fault; and no port beyond the speaker's is touched.
  uint8_t In(uint16_t Port) override { return Have && Speaker(Port) ? inb(Port) : 0xFF; }
  void Out(uint16_t Port, uint8_t Value) override {
    if (Have && Speaker(Port)) outb(Value, Port);
  }

private:
  bool Have = false;
  static bool Speaker(uint16_t Port) { return Port == 0x42 || Port == 0x43 || Port == 0x61; }
  static tPortGrant Why(int e) { return e == EPERM || e == EACCES ? tPortGrant::NotPrivileged : tPortGrant::NotSupported; }
};

tIopermPorts Real;
tPortBackend* Current = &Real;

}  // namespace

tPortBackend& Ports() { return *Current; }
// The backend is not owned and must outlive its use here.
void SetPortBackend(tPortBackend* Backend) { Current = Backend ? Backend : &Real; }

}  // namespace host
