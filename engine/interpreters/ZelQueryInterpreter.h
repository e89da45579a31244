/*
 * Declares the handlers for selection, filter and query-table instructions as overrides of the
 * p-code interpreter's virtual methods. A handler gets its run-time context as a base reference,
 * reaches the selections through queryContext, and reports problems as return codes there, since
 * the methods return nothing. The class adds no data members, so whatever must last from one
 * instruction to the next is kept in the context or the reply.
 */
#pragma once
// The interpreter of the instructions that select resources and agents and fill query
// tables of the reply. Its context (ZelQueryContext.h) holds the two selections; the
// updater interpreter derives from it, so that every work item can select and query.
#include "engine/language/Interpreter.h"

class ZelQueryInterpreter : public ZelPCode::Interpreter {
 public:
  // Defined in ZelQueryContext.h, which includes this header; code that uses its members needs
  // that one too. It hides the base class's Context, hence the full ZelPCode::Interpreter::Context
  // in the signatures.
  class Context;
  using ArrayOfCopyVarSpecs = ZelPCode::ArrayOfCopyVarSpecs;
  using ArrayOfDates = ZelPCode::ArrayOfDates;
  using ArrayOfEventDataDescrs = ZelPCode::ArrayOfEventDataDescrs;
  using ArrayOfIntervals = ZelPCode::ArrayOfIntervals;
  using ArrayOfNumVars = ZelPCode::ArrayOfNumVars;
  using ArrayOfOperators = ZelPCode::ArrayOfOperators;
  using ArrayOfRelSpecs = ZelPCode::ArrayOfRelSpecs;
  using ArrayOfStrings = ZelPCode::ArrayOfStrings;
  using ArrayOfTxtVars = ZelPCode::ArrayOfTxtVars;
  using ArrayOfUInts = ZelPCode::ArrayOfUInts;
  using ArrayOfVarHistoryMsgs = ZelPCode::ArrayOfVarHistoryMsgs;
  using ArrayOfVars = ZelPCode::ArrayOfVars;
  using String = ZelPCode::String;
  using TableDescriptor = ZelPCode::TableDescriptor;
  using Word = ZelPCode::Word;

  // Selections.
  void clearResourceSelection(ZelPCode::Interpreter::Context &context) override;
  void addByName(ZelPCode::Interpreter::Context &context, ArrayOfStrings resourceId) override;
  void removeByName(ZelPCode::Interpreter::Context &context, ArrayOfStrings resourceId) override;
  // Starts from the resources already selected; the two words are flags, true when nonzero.
  void addByRelationship(ZelPCode::Interpreter::Context &context, Word includingsubrels, Word depth,
                         ArrayOfRelSpecs relationships) override;
  void removeByRelationship(ZelPCode::Interpreter::Context &context, Word includingsubrels, Word depth,
                            ArrayOfRelSpecs relationships) override;
  // Works from the selected agents; a null string in the array stands for every role.
  void addByRole(ZelPCode::Interpreter::Context &context, ArrayOfStrings roleId) override;
  void removeByRole(ZelPCode::Interpreter::Context &context, ArrayOfStrings roleId) override;
  void clearAgentSelection(ZelPCode::Interpreter::Context &context) override;
  void selectAgentByName(ZelPCode::Interpreter::Context &context, String agentId) override;
  // Turns the selected resources that are agents into the new agent selection.
  void selectAsAgent(ZelPCode::Interpreter::Context &context) override;

  // Filters of the resource selection.
  void filterByResourceName(ZelPCode::Interpreter::Context &context, ArrayOfStrings resourceIdFilter) override;
  void filterByNumVariable(ZelPCode::Interpreter::Context &context, ArrayOfNumVars variables) override;
  void filterByTxtVariable(ZelPCode::Interpreter::Context &context, ArrayOfTxtVars variables) override;
  void filterByVariable(ZelPCode::Interpreter::Context &context, ArrayOfVars variables) override;
  void filterByResourceNature(ZelPCode::Interpreter::Context &context, ArrayOfStrings resourceNatureIdFilter) override;

  // Query tables.
  void queryData(ZelPCode::Interpreter::Context &context, TableDescriptor table) override;
  // Fills a table that queryData or defineQuery put into the reply before; an unknown id is an
  // error.
  void queryMoreData(ZelPCode::Interpreter::Context &context, Word tableId) override;
  void defineQuery(ZelPCode::Interpreter::Context &context, TableDescriptor table) override;
  void queryRelationshipPartners(ZelPCode::Interpreter::Context &context, Word tableId, Word includingsubrels,
                                 ArrayOfRelSpecs relationships) override;
  // The last word is a mode: 1 for the selected resources, 2 for histories of no resource,
  // anything else for all.
  void queryHistory(ZelPCode::Interpreter::Context &context, Word tableId, Word historyNumber, Word historyBeginDate,
                    Word historyBeginTime, Word historyEndDate, Word historyEndTime,
                    Word forselectedresources) override;
  void queryTriggerUsage(ZelPCode::Interpreter::Context &context, Word tableId, ArrayOfStrings triggerId) override;
  void queryTriggerCorrelations(ZelPCode::Interpreter::Context &context, Word tableId,
                                ArrayOfStrings triggerId) override;

 protected:
  // The query context of a context that this interpreter runs.
  static Context &queryContext(ZelPCode::Interpreter::Context &context);

 private:
  // The bodies behind the add and remove pairs; `add` false takes the resources found out of the
  // selection.
  void selectByRelationship(ZelPCode::Interpreter::Context &context, bool add, Word includingsubrels, Word depth,
                            ArrayOfRelSpecs relationships);
  void selectByRole(ZelPCode::Interpreter::Context &context, bool add, ArrayOfStrings roleId);
  // With `fill` false the table is only defined, not queried.
  void addTable(ZelPCode::Interpreter::Context &context, TableDescriptor table, bool fill);
};
