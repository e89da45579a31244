// The variable instructions of the updater: writing and copying variables of the selected
// resources.
#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/model/ZelStructure.h"

using namespace ZelDataVector;

namespace {

// Writes a number and a text operand: the text's handle in a global procedure, else its text.
void write(ZelUpdaterInterpreter::Context &updater, ZelResource &resource, ZelImmStr::Handle *variable, Word number, ZelPCode::String text, ZelResource::Writer *writer) {
  if (updater.isRunningGlobalProcedure())
    resource.setVariable(variable, number, updater.getHandle(text), writer);
  else
    resource.setVariable(variable, number, updater.getText(text), writer);
}

// Runs the write with the variable's name: a global procedure's dictionary holds its names
// while it runs; elsewhere the name is interned for the write.
template <class Write>
void withName(ZelUpdaterInterpreter::Context &updater, ZelPCode::String name, Write writeNamed) {
  if (updater.isRunningGlobalProcedure())
    writeNamed(updater.getHandle(name));
  else
    writeNamed(updater.intern(name).getHandle());
}

// Each element on each selected resource, resources in selection order.
template <class Array, class Write>
void writeSelected(ZelPCode::Interpreter::Context &context, Array array, Write writeElement) {
  auto &updater = static_cast<ZelUpdaterInterpreter::Context &>(context);
  updater.forEachSelected([&](ZelResource &resource) {
    for (Word i = 0; i < array.getCount(); ++i) writeElement(updater, resource, array[i]);
    return true;
  });
}

void writeVariables(ZelPCode::Interpreter::Context &context, ZelPCode::ArrayOfVars variables,
                    ZelResource::Writer *writer) {
  writeSelected(context, variables, [writer](ZelUpdaterInterpreter::Context &updater, ZelResource &resource,
                                             const Var &element) {
    withName(updater, element.strId, [&](ZelImmStr::Handle *variable) {
      write(updater, resource, variable, element.uValue, element.strText, writer);
    });
  });
}

}  // namespace

void ZelUpdaterInterpreter::setVariable(ZelPCode::Interpreter::Context &context, ArrayOfVars variables) {
  if (checkResourcesSelected(context, rcWarning)) writeVariables(context, variables, nullptr);
}

void ZelUpdaterInterpreter::setTransientVariable(ZelPCode::Interpreter::Context &context, Word change,
                                                 ArrayOfVars variables) {
  // "IGNORE-CHANGE" writes without telling any dependent, trigger or history.
  if (checkResourcesSelected(context, rcWarning))
    writeVariables(context, variables, change != 0 ? ZelResource::writerSilent() : nullptr);
}

void ZelUpdaterInterpreter::setNumVariable(ZelPCode::Interpreter::Context &context, ArrayOfNumVars variables) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  writeSelected(context, variables, [](Context &updater, ZelResource &resource, const NumVar &element) {
    withName(updater, element.strId, [&](ZelImmStr::Handle *variable) {
      resource.setVariable(variable, element.uValue, static_cast<ZelImmStr::Handle *>(nullptr), nullptr);
    });
  });
}

void ZelUpdaterInterpreter::setTxtVariable(ZelPCode::Interpreter::Context &context, ArrayOfTxtVars variables) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  writeSelected(context, variables, [](Context &updater, ZelResource &resource, const TxtVar &element) {
    // The number stays as it is.
    withName(updater, element.strId, [&](ZelImmStr::Handle *variable) {
      write(updater, resource, variable, resource.getVariable(variable), element.strText, nullptr);
    });
  });
}

void ZelUpdaterInterpreter::copyVariable(ZelPCode::Interpreter::Context &context, ArrayOfCopyVarSpecs copySpecs) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  writeSelected(context, copySpecs, [](Context &updater, ZelResource &resource, const CopyVarSpec &spec) {
    if (updater.isRunningGlobalProcedure())
      resource.copyVariable(updater.getHandle(spec.strSrcVarId), updater.getHandle(spec.strDstVarId));
    else
      resource.copyVariable(updater.textOf(spec.strSrcVarId), updater.textOf(spec.strDstVarId));
  });
}
