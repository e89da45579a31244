/*
 * Holds the constant table that gives each return code reason its external number and its message
 * text. The rows are found by position, with the reason's enumerator as the index, so the table
 * and the enumeration must list the reasons in the same order. Nothing is computed or changed at
 * run time. The numbers also rank the reasons, because a report context that receives two problems
 * with an equal code keeps the higher reason number.
 */
#include "engine/language/RetCodeReason.h"

namespace ZelDataVector {

// A new reason goes in at the same position here and in the enumeration; the compiler rejects
// surplus rows but fills missing ones with zeros and does not check the names in the row comments.
// A number cannot be worked out from its index: the first fifty rows follow 4100 + 4 * index up to
// 4296, but index 50 holds 4304, and 4344 is followed by 4356. Texts are no key either, since 4172
// and 4220 share one and 4108 has none. The last row carries 0 and an empty text, so the numbers
// do not rise through to the end.
const RetCodeReasonInfo cv_retCodeReason[rsn_TOTAL_] = {
    {4100, "No resources selected"},  // rsnNoResourcesSelected
    {4104, "No matches"},  // rsnNoMatches
    {4108, ""},  // rsnBrokenRelationships
    {4112, "No agents selected"},  // rsnNoAgentsSelected
    {4116, "Role not found"},  // rsnRoleNotFound
    {4120, "Agent not found"},  // rsnAgentNotFound
    {4124, "Not an agent"},  // rsnNotAnAgent
    {4128, "Multiple agents found"},  // rsnMultipleAgentsFound
    {4132, "Table override"},  // rsnTableOverride
    {4136, "Table not found"},  // rsnTableNotFound
    {4140, "Unknown table scope"},  // rsnUnknownTableScope
    {4144, "Procedure not found"},  // rsnProcedureNotFound
    {4148, "Internal agent selected"},  // rsnInternalAgentSelected
    {4152, "Request source not found"},  // rsnRequestSourceNotFound
    {4156, "Request not found"},  // rsnRequestNotFound
    {4160, "Order is not supported"},  // rsnOrderIsNotSupported
    {4164, "Relationship could not be added"},  // rsnRelationshipCouldNotBeAdded
    {4168, "Relationship not found"},  // rsnRelationshipNotFound
    {4172, "Trigger not found"},  // rsnTriggerNotFound
    {4176, "Trigger link not found"},  // rsnTriggerLinkNotFound
    {4180, "Agent link not found"},  // rsnAgentLinkNotFound
    {4184, "Non-group agent selected"},  // rsnNonGroupAgentSelected
    {4188, "Group member not found"},  // rsnGroupMemberNotFound
    {4192, "Not a group member"},  // rsnNotAGroupMember
    {4196, "Group policy could not be set"},  // rsnGroupPolicyCouldNotBeSet
    {4200, "Group member policy could not be set"},  // rsnGroupMemberPolicyCouldNotBeSet
    {4204, "Configuration update mode is not set"},  // rsnConfigurationUpdateModeIsNotSet
    {4208, "Procedure could not be added"},  // rsnProcedureCouldNotBeAdded
    {4212, "Order not found"},  // rsnOrderNotFound
    {4216, "Propagation not found"},  // rsnPropagationNotFound
    {4220, "Trigger not found"},  // rsnRequiredTriggerNotFound
    {4224, "Resource could not be created"},  // rsnResourceCouldNotBeCreated
    {4228, "Group could not be created"},  // rsnGroupCouldNotBeCreated
    {4232, "Agent could not be created"},  // rsnAgentCouldNotBeCreated
    {4236, "Correlation not found"},  // rsnCorrelationNotFound
    {4240, "Unknown group type"},  // rsnUnknownGroupType
    {4244, "Supporting resource not found"},  // rsnSupportingResourceNotFound
    {4248, "Configuration update mode is still set"},  // rsnConfigurationUpdateModeIsStillSet
    {4252, "Configuration source not found"},  // rsnConfigurationSourceNotFound
    {4256, "Condition could not be added"},  // rsnConditionCouldNotBeAdded
    {4260, "Condition not found"},  // rsnConditionNotFound
    {4264, "Unsupported instruction"},  // rsnUnsupportedInstruction
    {4268, "Unknown instruction"},  // rsnUnknownInstruction
    {4272, "No histories found"},  // rsnNoHistoriesFound
    {4276, "Invalid table scope"},  // rsnInvalidTableScope
    {4280, "Variable history not found"},  // rsnVariableHistoryNotFound
    {4284, "TORBA error occured"},  // rsnTORBAerror
    {4288, "Resource not in list"},  // rsnResourceNotInList
    {4292, "Schedule could not be created"},  // rsnScheduleCouldNotBeCreated
    {4296, "Group member could not be added"},  // rsnGroupMemberCouldNotBeAdded
    {4304, "Invalid config PDS or PDS member PDS(MAP)"},  // rsnInvalidConfigLocation
    {4308, "Config map could not be opened"},  // rsnConfigMapCouldNotBeOpened
    {4312, "Config map read error"},  // rsnConfigMapReadError
    {4316, "Config map is not valid"},  // rsnConfigMapIsNotValid
    {4320, "Config id not found"},  // rsnConfigIdNotFound
    {4324, "Config set could not be opened"},  // rsnConfigSetCouldNotBeOpened
    {4328, "Missing config part id"},  // rsnConfigSetMissingPartId
    {4332, "Missing config part type"},  // rsnConfigSetMissingPartType
    {4336, "Invalid config part type"},  // rsnConfigSetInvalidPartType
    {4340, "Missing config part signature"},  // rsnConfigSetMissingPartSignature
    {4344, "Config set read error"},  // rsnConfigSetReadError
    {4356, "Config part skipped due to: part is duplicated"},  // rsnConfigPartDuplicateSkip
    {4360, "Config part skipped due to: not updated"},  // rsnConfigPartNoUpdateSkip
    {4364, "No config parts found"},  // rsnConfigSetNoPartsFound
    {4368, "Config part could not be opened"},  // rsnConfigPartCouldNotBeOpened
    {4372, "Config part is not valid"},  // rsnConfigPartIsNotValid
    {4376, "Config part read error"},  // rsnConfigPartReadError
    {4380, "No config parts found for update"},  // rsnNoConfigPartsFoundForUpdate
    {4384, "Processing config part"},  // rsnProcessingConfigPart
    {4388, "Deleting config part"},  // rsnDeletingConfigPart
    {4392, "Message not found"},  // rsnMessageNotFound
    {4396, "No message classes defined"},  // rsnNoMessageClassesDefined
    {4400, "Message is not valid"},  // rsnMessageIsNotValid
    {4404, "Message could not be load"},  // rsnMessageCouldNotBeLoad
    {4408, "No config level defined"},  // rsnConfigSetNoConfigLevelDefined
    {4412, "Qualifier is not supported"},  // rsnQualifierIsNotSupported
    {4416, "Column is not supported"},  // rsnColumnIsNotSupported
    {4420, "Unreferenced branch label"},  // rsnUnreferencedBranchLabel
    {4424, "Branch label not found"},  // rsnBranchLabelNotFound
    {4428, "Array is empty"},  // rsnArrayIsEmpty
    {4432, "Timer not found"},  // rsnTimerNotFound
    {4436, "Timer is not running"},  // rsnTimerIsNotRunning
    {4440, "Timer override"},  // rsnTimerOverride
    {4444, "Timer resource not found"},  // rsnTimerResourceNotFound
    {4448, "Ignoring block column(s) due to qualified fixed column(s)"},  // rsnQualifiedTableWithBlockColumns
    {4452, "Incompatible persistent state info"},  // rsnIncompatiblePersistentStateImage
    {4456, "Persistent state image part could not be opened"},  // rsnPersistentStateImagePartCouldNotBeOpened
    {4460, "Persistent state image part is not valid"},  // rsnPersistentStateImagePartIsNotValid
    {4464, "Persistent state image part read error"},  // rsnPersistentStateImagePartReadError
    {4468, "Persistent state image part write error"},  // rsnPersistentStateImagePartWriteError
    {4472, "Persistent state queue corrupted"},  // rsnPersistentStateQueueCorrupted
    {4476, "Override file not available"},  // rsnOverrideFileNotAvailable
    {4480, "Relationship class not found"},  // rsnRelationshipClassNotFound
    {4484, "Daylight Saving Time has been deactivated"},  // rsnDSTDeactivationOccured
    {4488, "Relationship loop detected"},  // rsnRelationshipLoopDetected
    {4492, "DiagInfo recording failure"},  // rsnDiagInfoRecordingFailure
    {4496, "Already in DiagInfo recording mode"},  // rsnAlreadyInDiagInfoRecordingMode
    {4500, "Not in DiagInfo recording mode"},  // rsnNotInDiagInfoRecordingMode
    {4504, "Time-ref not found"},  // rsnTimeRefNotFound
    {4508, "Agent Comms-Address not set"},  // rsnAgentCommsAddressNotSet
    {4512, "Request not locked"},  // rsnRequestNotLocked
    {4516, "Dependency not found"},  // rsnDependencyNotFound
    {4520, "Invalid state-model"},  // rsnInvalidStateModel
    {0, ""},  // rsnEventNotFound
};

}  // namespace ZelDataVector
