/** The middle figure of an odd count, the mean of the two middle ones of an even count; NaN for none. */
export declare function median(xs: readonly unknown[]): number;
