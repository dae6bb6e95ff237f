export function bundlePlanPageScript(): Promise<{ code: string; files: string[] }>;
export function exceljsSourceWithoutEval(code: string): string;
export function planPageScript(): unknown;
export function exceljsWithoutEval(): unknown;
