// The vendor's addresses the page links to. They are settings of this build: placeholders
// under a reserved domain until the real ones are known, changed here in one place.

/** Shown until Config.SupportEmail answers; the back-end's built-in address is the same. */
export const builtInSupportEmail = 'support@corvalith.example';
export const privacyPolicyURL = 'https://corvalith.example/privacy';
export const termsURL = 'https://corvalith.example/terms';
export const refundPolicyURL = 'https://corvalith.example/refund';
/** The application's product identifier in the Microsoft Store. */
export const storeProductId = '9NCVLTH0000X';

export function storeProductPageURL(productId = storeProductId): string {
  return `https://apps.microsoft.com/detail/${encodeURIComponent(productId)}`;
}

/** The Store's web page opened on its ratings and reviews. */
export function storeReviewURL(productId = storeProductId): string {
  return `https://apps.microsoft.com/detail/${encodeURIComponent(productId)}?mode=review`;
}
