/*
 * Links each branch instruction to its label within one procedure, whichever of the two is read
 * first. A branch to a known label is patched at once, while any other waits under the label's
 * text until that label is defined. Both cases share one book, made on first use and given up when
 * the final step runs, where unused labels and unresolved branches are reported.
 */
#include <map>
#include <vector>

#include "engine/language/Fault.h"
#include "engine/language/InpMsg.h"
#include "engine/language/ReportContext.h"
#include "engine/language/Translate.h"

namespace ZelDataVector {
namespace {

// A branch instruction receives its target's offset and instruction number here.
constexpr std::size_t cv_branchTargetOffset = 16;
constexpr std::size_t cv_branchTargetInstruction = 20;

}  // namespace

// Patches the instruction through the address kept in its site, so the code must still lie where
// it was read. The use count later tells which labels nobody branched to.
void InpMsg::BranchBook::resolve(const Site &branch, Label &label) {
  storeWord(branch.pIP + cv_branchTargetOffset, label.site.uOffset);
  storeWord(branch.pIP + cv_branchTargetInstruction, label.site.uInstruction);
  ++label.uUsage;
}


void InpMsg::preprocessBranch(const char *label) {
  // The instruction number is stored in bytes 20 to 23, so anything shorter than 24 bytes would be
  // written past its end.
  if (iv_uInstructionLength < cv_branchTargetInstruction + 4) throwParameterError("LABEL ID", "BRANCH IS TOO SHORT", -1);
  if (!iv_pBranches) iv_pBranches = std::make_unique<BranchBook>();
  BranchBook::Site branch{iv_pIP, iv_uOffset, iv_uInstruction};
  auto defined = iv_pBranches->labels.find(label);
  if (defined != iv_pBranches->labels.end())
    BranchBook::resolve(branch, defined->second);
  else
    iv_pBranches->pending[label].push_back(branch);
}

void InpMsg::preprocessBranchLabel(const char *label) {
  if (!iv_pBranches) iv_pBranches = std::make_unique<BranchBook>();
  auto [it, added] = iv_pBranches->labels.try_emplace(label);
  if (!added) throw Fault(std::string("DUPLICATE BRANCH LABEL: ") + label);
  it->second.site = {iv_pIP, iv_uOffset, iv_uInstruction};
  auto waiting = iv_pBranches->pending.find(label);
  if (waiting == iv_pBranches->pending.end()) return;
  for (const BranchBook::Site &branch : waiting->second) BranchBook::resolve(branch, it->second);
  iv_pBranches->pending.erase(waiting);
}

void InpMsg::finishBranches() {
  // Moving the book out first leaves the member empty even when this method throws, so labels
  // cannot leak into the next procedure.
  std::unique_ptr<BranchBook> book = std::move(iv_pBranches);
  if (!book) return;
  for (const auto &[text, label] : book->labels)
    if (label.uUsage == 0)
      iv_pContext->setRetCode(rcWarning, rsnUnreferencedBranchLabel, text.c_str(), iv_szProcedureId.c_str(),
                              label.site.uInstruction);
  for (const auto &[text, branches] : book->pending)
    for (const BranchBook::Site &branch : branches)
      iv_pContext->setRetCode(rcInstructionError, rsnBranchLabelNotFound, text.c_str(), iv_szProcedureId.c_str(),
                              branch.uInstruction);
  // Thrown only after the loop has recorded each waiting branch, so one run reports them all.
  if (!book->pending.empty()) throw Fault("FAILURE DUE TO UNRESOLVED BRANCH TARGET(S)");
}

}  // namespace ZelDataVector
