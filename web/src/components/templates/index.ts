export { ServiceConnect } from "./ServiceConnect";
export { missingService, needsOf, SERVICES, SERVICE_SKILLS, SKILLS_REGISTRY, type Service } from "./services";
export { useMissingService } from "./useMissingService";
