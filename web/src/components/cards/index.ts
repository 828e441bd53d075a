export { CardView } from "./CardView";
export { ApprovalView, approvalActions } from "./ApprovalView";
export { QuestionView } from "./QuestionView";
export { ConnectorView } from "./ConnectorView";
export { SkillView } from "./SkillView";
export { DelegationView } from "./DelegationView";
export { RoutineProposalView, RoutineRunView } from "./RoutineViews";
export { StatusPill } from "./parts";
export { STATUS_LABEL, statusText } from "./status";
