// The device's default form: the data file's first form, or the country default.
#include <cstring>

#include "platform/base/wide-string.h"
#include "render/plot-devmode.h"
#include "trace/trace.h"

namespace orvena::render {

// With no forms in the block, the result is Letter in thousandths of a millimetre, covering the
// whole sheet. Otherwise it is the block's first form.
void GetDefaultPlotterForm(const PLOTGPC* gpc, FORMSIZE* form) {
  std::memset(form, 0, sizeof *form);
  if (gpc->Forms.Count == 0) {
    dbg_print("<FF0000>GetDefaultPlotterForm(): no FORM DATA in PCD, used country default");
    wide_copy(form->Name, 32, u"Letter");
    form->Size = SIZEL{215900, 279400};
    form->ImageableArea = RECTL{0, 0, 215900, 279400};
    return;
  }
  const FORMSRC first = plotgpc_form(gpc, 0);
  // One byte longer than the file's name field and zero-filled, so a name that fills the field is
  // still terminated before widening.
  char name[sizeof first.Name + 1] = {};
  std::memcpy(name, first.Name, sizeof first.Name);
  std::u16string wide = widen_bytes(name);
  wide_copy(form->Name, 32, wide.c_str());
  form->Size = first.Size;
  // Margins are measured inward from each edge: a 210000 x 297000 form with 5000 on every side
  // gives {5000, 5000, 205000, 292000}.
  form->ImageableArea = RECTL{first.Margin.left, first.Margin.top, first.Size.cx - first.Margin.right,
                              first.Size.cy - first.Margin.bottom};
  dbg_print("GetDefaultPlotterForm(count %d): name %ws, size %d, left margin %d, top margin %d, width %d, height %d\n",
            gpc->Forms.Count, form->Name, DWORD(sizeof *form), first.Margin.left, first.Margin.top, first.Size.cx,
            first.Size.cy);
}

}  // namespace orvena::render
